# Sourced by the scripts that run the programs against the simulator.
while IFS= read -r kw_env_line; do
    case "$kw_env_line" in
    '#'* | '') ;;
    root:*) [ "$(id -u)" -eq 0 ] && export "${kw_env_line#root:}" ;;
    *) export "$kw_env_line" ;;
    esac
done <"$(dirname "${BASH_SOURCE[0]}")/browser-test.env"
unset kw_env_line
