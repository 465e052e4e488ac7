// control subsystem
