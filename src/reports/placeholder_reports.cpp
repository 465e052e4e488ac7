// reports subsystem
