# Stands for a packaging validator that was not found when the build was configured.
message(FATAL_ERROR "${TOOL} is missing, so this check cannot run: install the Debian package "
                    "${PACKAGE} (scripts/install-deps.sh does) and configure the build again.")
