// simfile subsystem
