// textio subsystem
