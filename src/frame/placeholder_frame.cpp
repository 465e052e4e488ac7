// frame subsystem
