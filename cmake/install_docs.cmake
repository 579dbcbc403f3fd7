# Installs the documents (run by `cmake --install` and by CPack): README.md,
# every docs/*.md and the licence, and every file their relative links name
# (the pictures, a linked profile), each at the same path relative to the
# README as in the source, so that every link of the installed documents
# leads where it does in the source. Read at install time, so a document
# rewritten or added since the build was configured is installed as it is.
#
# Set by the caller: QVXC_DOC_SOURCE (the source folder), QVXC_DOC_DESTINATION
# (the documents' folder below the prefix), QVXC_DOC_LICENSE (the licence's
# installed name), QVXC_DOC_CRLF (text files with CR LF line ends, for
# Windows' Notepad) and QVXC_DOC_STAGING (a folder of the build for the
# converted copies).

set(root ${QVXC_DOC_SOURCE})
set(destination ${CMAKE_INSTALL_PREFIX}/${QVXC_DOC_DESTINATION})
file(GLOB documents LIST_DIRECTORIES false ${root}/docs/*.md)
list(PREPEND documents ${root}/README.md)

# Text goes as it is, or with CR LF line ends; anything else byte for byte.
function(qvxc_install_document source relative_dir name)
  set(target_dir ${destination})
  if(relative_dir)
    set(target_dir ${destination}/${relative_dir})
  endif()
  get_filename_component(extension ${name} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  if(QVXC_DOC_CRLF AND extension MATCHES "^\\.(md|txt|html)$")
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(staged ${QVXC_DOC_STAGING}/${relative_dir}/${name})
    file(WRITE ${staged} "${text}")
    set(source ${staged})
  endif()
  file(INSTALL DESTINATION ${target_dir} TYPE FILE FILES ${source} RENAME ${name})
endfunction()

qvxc_install_document(${root}/LICENSE "" ${QVXC_DOC_LICENSE})
set(installed "")
foreach(document ${documents})
  file(RELATIVE_PATH relative ${root} ${document})
  list(APPEND installed ${relative})
endforeach()

# The relative links of each document, [text](path) and ![text](path): a
# path with a scheme (https:, mailto:) or only an anchor names no file; an
# anchor or a title after the path is not part of it. A link that leads out
# of the source or to no file is left to the link test to report.
set(linked "")
foreach(document ${documents})
  file(READ ${document} text)
  get_filename_component(document_dir ${document} DIRECTORY)
  # Brackets and semicolons would split CMake's lists: the link's mark is
  # taken off first, and a path holding one is not looked for.
  string(REPLACE "](" "QVXC_LINK(" text "${text}")
  string(REGEX MATCHALL "QVXC_LINK\\([^]()[;\n]*\\)" links "${text}")
  foreach(link ${links})
    string(REGEX REPLACE "^QVXC_LINK\\([ \t]*<?([^ \t>)#]*).*$" "\\1" path "${link}")
    if(path STREQUAL "" OR path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR IS_ABSOLUTE "${path}")
      continue()
    endif()
    get_filename_component(file ${path} ABSOLUTE BASE_DIR ${document_dir})
    file(RELATIVE_PATH relative ${root} ${file})
    if(relative MATCHES "^\\.\\./" OR IS_DIRECTORY ${file} OR NOT EXISTS ${file})
      continue()
    endif()
    list(APPEND linked ${relative})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES linked)
list(REMOVE_ITEM linked ${installed})

foreach(relative ${installed} ${linked})
  get_filename_component(relative_dir ${relative} DIRECTORY)
  get_filename_component(name ${relative} NAME)
  qvxc_install_document(${root}/${relative} "${relative_dir}" ${name})
endforeach()
