# kw_add_version_block(<target> <file.version>)
# Builds the version block from the description file and links it into the
# target's .kwversion section.
function(kw_add_version_block target description)
endfunction()
