# Installs a build into a scratch prefix and checks that everything a desktop needs is there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(expected
        bin/sec2qlm
        bin/sec2qlm-cli
        share/applications/org.sec2qlm.sec2qlm.desktop
        share/mime/packages/org.sec2qlm.sec2qlm.xml
        share/metainfo/org.sec2qlm.sec2qlm.metainfo.xml
        share/icons/hicolor/48x48/apps/sec2qlm.png
        share/icons/hicolor/64x64/apps/sec2qlm.png
        share/icons/hicolor/128x128/apps/sec2qlm.png
        share/icons/hicolor/256x256/apps/sec2qlm.png
        share/man/man1/sec2qlm.1.gz
        share/man/man1/sec2qlm-cli.1.gz
        share/bash-completion/completions/sec2qlm-cli
        share/doc/sec2qlm/README.md
        share/doc/sec2qlm/manual.md
        share/doc/sec2qlm/copyright
        share/doc/sec2qlm/changelog.gz)
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/org.sec2qlm.sec2qlm.desktop" entry)
# StartupWMClass is the class the window's toolkit gives it (its application name), so that a
# dock groups the running window with its launcher.
foreach(line "Exec=sec2qlm %f" "Icon=sec2qlm" "Type=Application" "StartupWMClass=sec2qlm")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
