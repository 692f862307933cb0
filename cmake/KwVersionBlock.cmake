# kw_add_version_block(<target> <file.version>)
# Builds the version block from the description file and links it into the
# target's .kwversion section.
function(kw_add_version_block target description)
    get_filename_component(description "${description}" ABSOLUTE)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_version")
    set(block "${dir}/version.bin")
    set(asm "${dir}/version.S")

    add_custom_command(OUTPUT "${block}"
        COMMAND kwmkversion "${description}" "${block}"
        DEPENDS kwmkversion "${description}"
        COMMENT "Writing the version block of ${target}"
        VERBATIM)

    # The section is allocated so that strip keeps it; nothing refers to it.
    file(CONFIGURE OUTPUT "${asm}" CONTENT
"    .section .kwversion,\"a\"
    .balign 4
    .incbin \"@block@\"
    .section .note.GNU-stack,\"\",@progbits
" @ONLY)

    # .incbin is invisible to dependency scanning: reassemble when the block changes.
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${block}")
    target_sources(${target} PRIVATE "${asm}" "${block}")
endfunction()
