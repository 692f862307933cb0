namespace relayne {}
