namespace kwillwatch {}
