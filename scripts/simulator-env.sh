# Sourced by the scripts that run the programs against the simulator.
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
# The simulator's certificate is made for each run; only these runs trust it.
export QTWEBENGINE_CHROMIUM_FLAGS="--ignore-certificate-errors"
# Chromium's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
