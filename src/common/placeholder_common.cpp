// common subsystem
