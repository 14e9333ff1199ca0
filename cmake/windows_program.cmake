# nr_windows_program(TARGET SVG): on Windows, TARGET is a program with windows: no
# console window, and its icon, drawn from SVG at build time, inside the .exe, where
# Explorer, the Start menu and Qt's windows (resource IDI_ICON1) find it. Elsewhere it
# does nothing.
function(nr_windows_program target svg)
    if(NOT WIN32)
        return()
    endif()
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    find_program(NR_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
    find_program(NR_ICOTOOL icotool REQUIRED)            # Debian: icoutils
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_icon)
    set(ico ${dir}/${target}.ico)
    set(pngs "")
    set(commands "")
    foreach(size 16 24 32 48 64 256)
        list(APPEND pngs ${dir}/${size}.png)
        list(APPEND commands COMMAND ${NR_RSVG_CONVERT} -w ${size} -h ${size} -o
             ${dir}/${size}.png ${svg})
    endforeach()
    add_custom_command(
        OUTPUT ${ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        ${commands}
        # The 256 px image stays PNG inside the .ico, as Windows takes it.
        COMMAND ${NR_ICOTOOL} -c -o ${ico} ${dir}/16.png ${dir}/24.png ${dir}/32.png
                ${dir}/48.png ${dir}/64.png -r ${dir}/256.png
        DEPENDS ${svg}
        COMMENT "Drawing the Windows icon of ${target}")
    set(rc ${dir}/${target}.rc)
    file(WRITE ${rc}.in "IDI_ICON1 ICON \"@ico@\"\n")
    configure_file(${rc}.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
endfunction()
