// increment subsystem
