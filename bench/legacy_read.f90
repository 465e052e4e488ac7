! What a program on the legacy Fortran runtime spends on an electrical output
! file before any work: every record read twice (a first pass, then the run's
! pass) with unformatted sequential READs into arrays of the record's shape,
! nothing computed.
!
!   bench_legacy FILE
!
! The file must start with the version record. Prints, for each pass, the
! records read and the bytes their lists hold; exits with status 1 when a
! read fails or the file ends inside an increment, 2 for a bad command line.
program legacy_read
  use, intrinsic :: iso_fortran_env, only: int16, int64, iostat_end, error_unit
  implicit none

  integer, parameter :: u = 82
  integer, parameter :: ymatn = 1000000

  ! The motor-alternator currents and the SVC checkpoint values stand
  ! together per element in their records.
  type :: ma_current
    complex :: cmota
    real :: rmota
    complex :: madum
  end type
  type :: svc_checkpoint
    complex :: prvsvc(4)
    real :: prvsvr(2)
  end type

  character(len=4096) :: path
  integer :: pass, ios
  integer(int64) :: records, bytes
  integer :: n

  ! Version and header records.
  character(len=100) :: verrec
  integer :: maxtrn, maxls, maxnod, maxfed, maxbrn, maxxrf
  integer :: nnode, nidnod, nfeed, nlink, nband, metric, hdrint
  integer(int16) :: i10
  character(len=8) :: simdat, simtim, simver
  character(len=64) :: title
  real :: tstart, hdrspr, a

  ! Network tables, cross references, train slots and the admittance matrix.
  integer, allocatable :: nodfed(:), xrls(:), xrle(:), modn(:)
  integer, allocatable :: lbrn(:), modl(:), brns(:), ninit(:), nfin(:)
  complex, allocatable :: vf(:), zf(:), zbrn(:), ymat(:)
  character(len=4), allocatable :: idnode(:), idbrn(:), trainid(:), idfeed(:)
  character(len=8), allocatable :: dbname(:)
  real, allocatable :: apfetd(:)
  integer, allocatable :: xrlss(:), xrlse(:), xrbnum(:), xrbrs(:), xrbre(:)
  integer, allocatable :: addpwr(:), trnint(:)

  ! Element dimensions and the element records.
  integer :: maxfxc, maxsvc, maxmtr, maxtfr, maxma, maxtab
  integer :: nmeter, nfixc, nstatv, ntrans, nmota
  character(len=4), allocatable :: idmeter(:), idfixc(:), idstat(:), idtran(:), idmota(:)
  integer, allocatable :: nodmet(:), nodfxc(:), nodsvc(:), nodtfr(:, :), nodma(:), modma(:)
  character(len=1), allocatable :: mettyp(:), ttype(:)
  character(len=9), allocatable :: metbrn(:, :)
  character(len=8), allocatable :: bhtpbank(:)
  real, allocatable :: vfixc(:), rfixc(:), vsvc(:), rsvc(:)
  real, allocatable :: twv(:, :), twr(:, :), twx(:, :)
  real, allocatable :: rma(:), xma(:), matab1(:, :, :), matab2(:, :, :), maxvma(:)
  complex, allocatable :: yfixc(:)

  ! Convergence record.
  integer :: itmaxf, iterlimit
  character(len=2) :: systyp
  real :: tolvol, vrelxa, vrelxb, vrelxc

  ! Increment records.
  integer :: inchd1, inchd2, ntrinc, incsec, ivrlxa, ivrlxb, ivrlxc
  complex, allocatable :: vnode(:), cbrn(:, :), csvc(:), cfeed(:), trcur(:, :), cmeter(:)
  type(ma_current), allocatable :: macur(:)
  type(svc_checkpoint), allocatable :: svcchk(:)

  ! Train records, stored at their slot.
  integer :: itr, ispeed, ipcnte, idelta, k
  integer, allocatable :: numrs(:), insim(:), npg(:), ns(:), ls(:), lsdist(:), idgons(:)
  real, allocatable :: tebeu(:), avspd(:), prvtrr(:, :)
  complex, allocatable :: ctrain(:), vtrain(:), prvtrc(:, :)

  ! Bytes of the lists of the increment records, the same for every increment.
  integer :: len_inc, len_csvc, len_svcchk, len_macur, len_cfeed, len_trcur, len_cmeter, len_train, len_trchk

  if (command_argument_count() /= 1) then
    write (error_unit, '(a)') 'usage: bench_legacy FILE'
    stop 2
  end if
  call get_command_argument(1, path)
  open (unit=u, file=trim(path), form='unformatted', access='sequential', status='old', action='read', iostat=ios)
  if (ios /= 0) call failed('cannot open')

  do pass = 1, 2
    if (pass == 2) rewind (u)
    records = 0
    bytes = 0

    read (u, iostat=ios) verrec
    call counted(ios, 100)
    read (u, iostat=ios) maxtrn, maxls, maxnod, maxfed, maxbrn, maxxrf, nnode, nidnod, nfeed, nlink, nband, metric, &
      i10, simdat, simtim, hdrint, tstart, hdrspr, a, title, simver
    inquire (iolength=n) maxtrn, maxls, maxnod, maxfed, maxbrn, maxxrf, nnode, nidnod, nfeed, nlink, nband, metric, &
      i10, simdat, simtim, hdrint, tstart, hdrspr, a, title, simver
    call counted(ios, n)

    if (pass == 1) call allocate_network()
    read (u, iostat=ios) nodfed, vf, zf, xrls, xrle, idnode, modn, idbrn, zbrn, lbrn, modl, brns, ninit, nfin, apfetd
    inquire (iolength=n) nodfed, vf, zf, xrls, xrle, idnode, modn, idbrn, zbrn, lbrn, modl, brns, ninit, nfin, apfetd
    call counted(ios, n)
    read (u, iostat=ios) xrlss, xrlse, xrbnum, xrbrs, xrbre
    inquire (iolength=n) xrlss, xrlse, xrbnum, xrbrs, xrbre
    call counted(ios, n)
    read (u, iostat=ios) trainid, dbname, addpwr, trnint, ymat
    inquire (iolength=n) trainid, dbname, addpwr, trnint, ymat
    call counted(ios, n)
    read (u, iostat=ios) maxfxc, maxsvc, maxmtr, maxtfr, maxma, maxtab, idfeed
    inquire (iolength=n) maxfxc, maxsvc, maxmtr, maxtfr, maxma, maxtab, idfeed
    call counted(ios, n)

    if (pass == 1) call allocate_elements()
    read (u, iostat=ios) nmeter, idmeter, nodmet, mettyp, metbrn
    inquire (iolength=n) nmeter, idmeter, nodmet, mettyp, metbrn
    call counted(ios, n)
    read (u, iostat=ios) nfixc, idfixc, nodfxc, vfixc, rfixc, yfixc
    inquire (iolength=n) nfixc, idfixc, nodfxc, vfixc, rfixc, yfixc
    call counted(ios, n)
    read (u, iostat=ios) nstatv, idstat, nodsvc, vsvc, rsvc, bhtpbank
    inquire (iolength=n) nstatv, idstat, nodsvc, vsvc, rsvc, bhtpbank
    call counted(ios, n)
    read (u, iostat=ios) ntrans, idtran, ttype, nodtfr, twv, twr, twx
    inquire (iolength=n) ntrans, idtran, ttype, nodtfr, twv, twr, twx
    call counted(ios, n)
    read (u, iostat=ios) nmota, idmota, nodma, modma, rma, xma, matab1, matab2, maxvma
    inquire (iolength=n) nmota, idmota, nodma, modma, rma, xma, matab1, matab2, maxvma
    call counted(ios, n)
    read (u, iostat=ios) itmaxf, iterlimit, systyp, tolvol, vrelxa, vrelxb, vrelxc
    inquire (iolength=n) itmaxf, iterlimit, systyp, tolvol, vrelxa, vrelxb, vrelxc
    call counted(ios, n)

    if (pass == 1) call allocate_increment()
    do
      read (u, iostat=ios) inchd1, inchd2, ntrinc, incsec, tolvol, ivrlxa, ivrlxb, ivrlxc, vnode, cbrn
      if (ios == iostat_end) exit
      call counted(ios, len_inc)
      if (nstatv > 0) then
        read (u, iostat=ios) csvc
        call counted(ios, len_csvc)
        read (u, iostat=ios) svcchk
        call counted(ios, len_svcchk)
      end if
      if (nmota > 0) then
        read (u, iostat=ios) macur
        call counted(ios, len_macur)
      end if
      if (nfeed > 0) then
        read (u, iostat=ios) cfeed
        call counted(ios, len_cfeed)
      end if
      if (ntrans > 0) then
        read (u, iostat=ios) trcur
        call counted(ios, len_trcur)
      end if
      if (nmeter > 0) then
        read (u, iostat=ios) cmeter
        call counted(ios, len_cmeter)
      end if
      do k = 1, ntrinc
        read (u, iostat=ios) itr, ispeed, numrs(itr), ipcnte, tebeu(itr), idelta, ctrain(itr), vtrain(itr), &
          insim(itr), npg(itr), ns(itr), ls(itr), lsdist(itr), idgons(itr), avspd(itr)
        call counted(ios, len_train)
        read (u, iostat=ios) prvtrc(:, itr), prvtrr(:, itr)
        call counted(ios, len_trchk)
      end do
    end do
    print '(a, i0, a, i0, a, i0)', 'pass ', pass, ': records ', records, ', data bytes ', bytes
  end do
  close (u)

contains

  subroutine failed(what)
    character(len=*), intent(in) :: what
    write (error_unit, '(5a, i0, a, i0, a)') 'bench_legacy: ', what, ' ', trim(path), ', status ', ios, &
      ' (after ', records, ' records)'
    stop 1
  end subroutine

  ! A record read: any failure, the end of the file among them, stops the run.
  subroutine counted(status, length)
    integer, intent(in) :: status, length
    if (status /= 0) call failed('read error in')
    records = records + 1
    bytes = bytes + length
  end subroutine

  subroutine allocate_network()
    allocate (nodfed(maxfed), vf(maxfed), zf(maxfed), idfeed(maxfed), xrls(maxls), xrle(maxls))
    allocate (idnode(maxnod), modn(maxnod))
    allocate (idbrn(maxbrn), zbrn(maxbrn), lbrn(maxbrn), modl(maxbrn), brns(maxbrn), ninit(maxbrn), nfin(maxbrn))
    allocate (apfetd(maxtrn), trainid(maxtrn), dbname(maxtrn), addpwr(maxtrn), trnint(maxtrn), ymat(ymatn))
    allocate (xrlss(maxxrf), xrlse(maxxrf), xrbnum(maxxrf), xrbrs(maxxrf), xrbre(maxxrf))
  end subroutine

  subroutine allocate_elements()
    allocate (idmeter(maxmtr), nodmet(maxmtr), mettyp(maxmtr), metbrn(maxmtr, 4))
    allocate (idfixc(maxfxc), nodfxc(maxfxc), vfixc(maxfxc), rfixc(maxfxc), yfixc(maxfxc))
    allocate (idstat(maxsvc), nodsvc(maxsvc), vsvc(maxsvc), rsvc(maxsvc), bhtpbank(maxsvc))
    allocate (idtran(maxtfr), ttype(maxtfr), nodtfr(maxtfr, 4), twv(maxtfr, 3), twr(maxtfr, 3), twx(maxtfr, 3))
    allocate (idmota(maxma), nodma(maxma), modma(maxma), rma(maxma), xma(maxma), maxvma(maxma))
    allocate (matab1(maxma, 2, maxtab), matab2(maxma, 2, maxtab))
  end subroutine

  ! The increment arrays at the counts of the network records.
  subroutine allocate_increment()
    allocate (vnode(max(nnode, 0)), cbrn(2, max(nlink, 0)), csvc(max(nstatv, 0)), svcchk(max(nstatv, 0)))
    allocate (macur(max(nmota, 0)), cfeed(max(nfeed, 0)), trcur(4, max(ntrans, 0)), cmeter(max(nmeter, 0)))
    allocate (numrs(maxtrn), insim(maxtrn), npg(maxtrn), ns(maxtrn), ls(maxtrn), lsdist(maxtrn), idgons(maxtrn))
    allocate (tebeu(maxtrn), avspd(maxtrn), ctrain(maxtrn), vtrain(maxtrn), prvtrc(4, maxtrn), prvtrr(2, maxtrn))
    inquire (iolength=len_inc) inchd1, inchd2, ntrinc, incsec, tolvol, ivrlxa, ivrlxb, ivrlxc, vnode, cbrn
    inquire (iolength=len_csvc) csvc
    inquire (iolength=len_svcchk) svcchk
    inquire (iolength=len_macur) macur
    inquire (iolength=len_cfeed) cfeed
    inquire (iolength=len_trcur) trcur
    inquire (iolength=len_cmeter) cmeter
    itr = 1
    inquire (iolength=len_train) itr, ispeed, numrs(itr), ipcnte, tebeu(itr), idelta, ctrain(itr), vtrain(itr), &
      insim(itr), npg(itr), ns(itr), ls(itr), lsdist(itr), idgons(itr), avspd(itr)
    inquire (iolength=len_trchk) prvtrc(:, itr), prvtrr(:, itr)
  end subroutine

end program legacy_read
