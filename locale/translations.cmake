# The translation workflow, run by CMake in script mode (-P).
#   MODE=update: extracts the marked texts of each program into a template in
#                BINARY_DIR and merges it into every language's catalog.
#   MODE=check:  fails when a marked text has no translation, or a fuzzy one,
#                in any catalog, or when a text the user reads is not marked.
# Texts are marked with _() (looked up where shown), N_() (translated later,
# with their form) or ngettext(singular, plural, n).

foreach(list LANGUAGES NOTIFIER_DIRS UPDATER_DIRS)
    string(REPLACE "," ";" ${list} "${${list}}")
endforeach()

function(prepare_sources domain dirs out_list)
    # xgettext reads _("...") but not _(QStringLiteral("...")): a copy of
    # each source without the wrapper (and its closing parenthesis, or
    # ngettext would end at its first argument) is what it reads.
    set(tree "${BINARY_DIR}/i18n/${domain}")
    file(REMOVE_RECURSE "${tree}")
    set(files)
    foreach(dir IN LISTS dirs)
        file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*.cpp"
             "${SOURCE_DIR}/${dir}/*.h")
        list(APPEND files ${found})
    endforeach()
    list(SORT files)
    foreach(f IN LISTS files)
        file(READ "${SOURCE_DIR}/${f}" text)
        string(REGEX REPLACE "QStringLiteral\\([ \t\r\n]*((\"([^\"\\\\]|\\\\.)*\"[ \t\r\n]*)+)\\)"
                             "\\1" text "${text}")
        file(WRITE "${tree}/${f}" "${text}")
    endforeach()
    set(${out_list} ${files} PARENT_SCOPE)
endfunction()

# The start page builds its markup from text("..."), its own lookup. The
# notifier's template starts from the framework's texts its catalogs carry
# (po/framework.pot), which no source of ours marks.
function(make_template domain dirs pot)
    prepare_sources(${domain} "${dirs}" files)
    set(join)
    if(domain STREQUAL "notifier")
        file(COPY_FILE "${SOURCE_DIR}/locale/po/framework.pot" "${pot}")
        set(join --join-existing)
    endif()
    execute_process(
        COMMAND "${XGETTEXT}" --from-code=UTF-8 --language=C++ --keyword= --keyword=_
                --keyword=N_ --keyword=ngettext:1,2 --keyword=text --sort-output --omit-header
                ${join} --directory=${BINARY_DIR}/i18n/${domain} --output=${pot} ${files}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "xgettext failed for ${domain}")
    endif()
    # Designer forms: their texts join the template, read by ITS rules.
    set(forms)
    foreach(dir IN LISTS dirs)
        file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*.ui")
        list(APPEND forms ${found})
    endforeach()
    if(forms)
        list(SORT forms)
        execute_process(
            COMMAND "${XGETTEXT}" --its=${SOURCE_DIR}/locale/qtforms.its --from-code=UTF-8
                    --sort-output --omit-header --join-existing --directory=${SOURCE_DIR}
                    --output=${pot} ${forms}
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "xgettext failed for the forms of ${domain}")
        endif()
    endif()
endfunction()

set(problems "")
foreach(domain notifier updater)
    string(TOUPPER ${domain} upper)
    set(pot "${BINARY_DIR}/${domain}.pot")
    make_template(${domain} "${${upper}_DIRS}" "${pot}")
    foreach(code IN LISTS LANGUAGES)
        string(SUBSTRING "${code}" 0 2 ll)
        set(po "${SOURCE_DIR}/locale/po/${domain}.${ll}.po")
        if(MODE STREQUAL "update" AND NOT EXISTS "${po}")
            # A new language: its catalog starts empty, with its plural rule.
            execute_process(COMMAND "${MSGINIT}" --no-translator --no-wrap --locale=${code}.UTF-8
                                    --input=${pot} --output-file=${po}
                            RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "msginit failed for ${po}")
            endif()
            # The template has no header, so msginit guesses plain ASCII.
            file(READ "${po}" text)
            string(REGEX REPLACE "charset=[A-Za-z0-9-]+" "charset=UTF-8" text "${text}")
            string(REGEX REPLACE "\n#: [^\n]*" "" text "${text}")
            file(WRITE "${po}" "${text}")
        endif()
        if(NOT EXISTS "${po}")
            string(APPEND problems "${po} is missing: run the update-translations target\n")
            continue()
        endif()
        if(MODE STREQUAL "update")
            # Sorted and without source references, as the catalogs are kept,
            # so that a merge changes only what changed.
            execute_process(COMMAND "${MSGMERGE}" --quiet --update --backup=none
                                    --no-location --no-wrap --sort-output "${po}" "${pot}"
                            RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "msgmerge failed for ${po}")
            endif()
            message(STATUS "Merged ${pot} into ${po}")
            continue()
        endif()
        # msgcmp takes untranslated and fuzzy entries for missing ones.
        execute_process(COMMAND "${MSGCMP}" "${po}" "${pot}"
                        RESULT_VARIABLE failed ERROR_VARIABLE out OUTPUT_VARIABLE out)
        if(failed)
            string(APPEND problems "${domain}.${ll}.po lacks translations:\n${out}\n")
        endif()
        file(STRINGS "${po}" fuzzy REGEX "^#,.*fuzzy")
        if(fuzzy)
            string(APPEND problems "${domain}.${ll}.po has fuzzy entries\n")
        endif()
    endforeach()
endforeach()

if(MODE STREQUAL "check")
    execute_process(
        COMMAND perl "${SOURCE_DIR}/locale/unmarked-texts.pl"
                "${SOURCE_DIR}/locale/po/not-for-translation.txt" ${NOTIFIER_DIRS} updater
        WORKING_DIRECTORY "${SOURCE_DIR}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        string(APPEND problems "Texts the user reads that are not marked:\n${out}\n")
    endif()
    if(problems)
        message(FATAL_ERROR "${problems}")
    endif()
    message(STATUS "Every marked text is translated in ${LANGUAGES}; every shown text is marked")
endif()
