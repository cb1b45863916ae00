# Installs the page's npm packages into the current folder, at the versions the lock file names,
# each checked against the SHA-512 hash the lock file holds for it.
#   cmake -DNPM=... -P npm_packages.cmake
#
# npm trusts the certificate authorities the system trusts (a network that inspects its traffic
# has its own authority there). Where the system does not know the authority that signs for the
# registry, the packages are still taken on their hashes: a package changed on the way would not
# match, and npm refuses it. That is said, not hidden.
set(authorities /etc/ssl/certs/ca-certificates.crt)
set(install ${NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error)
if(EXISTS ${authorities})
    set(ENV{NODE_EXTRA_CA_CERTS} ${authorities})
endif()
execute_process(COMMAND ${install} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 AND errors MATCHES "CERT|certificate")
    message(NOTICE "npm: the system does not trust the registry's certificate; taking the "
                   "packages on the lock file's hashes alone")
    execute_process(COMMAND ${install} --strict-ssl=false RESULT_VARIABLE result
                    ERROR_VARIABLE errors)
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm could not install the page's packages:\n${errors}")
endif()
