# Shared by the tui_*.sh scripts (sourced, never run on its own): the real
# velm on a private tmux server at 80 x 25 in a fresh work folder with the
# shipped menu file, keys sent with send-keys, the screen read with
# capture-pane and polled until it shows what is awaited, and promsim on a
# pty as the programmer. Everything started here is ended by the exit trap.
#
# Menus are driven the way a user without the hot letters would: Enter on
# the highlighted bar item or Right to the next, Down in a drop-down to the
# wanted item. The remembered selection of every menu is tracked here as
# velm keeps it, so a script only names the entries it wants.

export LC_ALL=C.UTF-8

build=${VELM_BUILD_DIR:-build}
source_dir=${VELM_SOURCE_DIR:-.}
build=$(cd "$build" && pwd)
source_dir=$(cd "$source_dir" && pwd)
velm=$build/velm
promsim=$build/promsim

for program in tmux "$velm"; do
    if ! command -v "$program" >/dev/null; then
        echo "FAIL: $program is missing"
        exit 1
    fi
done

socket=velm-tui-$$-$RANDOM
session=velm
work=$(mktemp -d)
promsim_pid=

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    if [ -n "$promsim_pid" ]; then
        kill "$promsim_pid" 2>/dev/null
        wait "$promsim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# tmux_end: ends the private tmux server and waits until its process has
# gone (its socket file may stay), so that the next session starts a server
# of its own rather than reaching the one still on its way out ("server
# exited unexpectedly").
tmux_end() {
    local server deadline=$((SECONDS + 60))
    server=$(tmux -L "$socket" display-message -p '#{pid}' 2>/dev/null)
    tmux -L "$socket" kill-server 2>/dev/null
    [ -n "$server" ] || return 0
    while kill -0 "$server" 2>/dev/null && [ "$SECONDS" -le "$deadline" ]; do sleep 0.05; done
}

cp "$source_dir/norba.mnu" "$work/"

failures=0
pass() { echo "ok   $1"; }
fail() {
    failures=$((failures + 1))
    echo "FAIL $1${2:+: $2}"
}

screen() { tmux -L "$socket" capture-pane -p -t "$session" 2>/dev/null; }
# The screen with its colours and attributes as escape sequences.
screen_attributes() { tmux -L "$socket" capture-pane -e -p -t "$session" 2>/dev/null; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT; on a time-out the
# screen is printed and the script ends.
wait_for() {
    local text=$1 limit=${2:-15}
    local deadline=$((SECONDS + limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        if screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL timed out after ${limit}s waiting for: $text"
    screen
    exit 1
}

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() {
    local text=$1 limit=${2:-15}
    local deadline=$((SECONDS + limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        if ! screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL timed out after ${limit}s waiting for this to go: $text"
    screen
    exit 1
}

# wait_field LABEL [SECONDS]: until an entry field with this label is open:
# the label in the message colour (on the light grey background), which
# tells it from the status line of the same words under it.
wait_field() {
    local label=$1 limit=${2:-15}
    local deadline=$((SECONDS + limit)) esc=$'\e'
    while [ "$SECONDS" -le "$deadline" ]; do
        if screen_attributes | grep -qE -- "47m(${esc}\[[0-9;]*m)*${label}"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL timed out after ${limit}s waiting for the open field: $label"
    screen_attributes | cat -v
    exit 1
}

# expect_screen NAME TEXT: a check of the screen as it stands now.
expect_screen() {
    if screen | grep -qF -- "$2"; then pass "$1"; else fail "$1" "screen lacks: $2"; screen; fi
}

keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }
# Literal text, never taken for key names.
type_text() { tmux -L "$socket" send-keys -t "$session" -l -- "$1"; }

# end_session: closes the tmux server, and with it the terminal velm runs
# in. velm then ends in order (a hang-up saves the settings), so the next
# start in the folder waits until it has let go of ram.tmp: a save that
# landed later would overwrite the next run's norba.cmd, and a velm still
# holding the folder refuses a second one.
end_session() {
    tmux_end
    [ -e "$work/ram.tmp" ] && flock -w 15 "$work/ram.tmp" true
    return 0
}

# start_velm [VAR=value ...]: velm in the work folder; when it ends the pane
# stays with its exit status printed, for the checks after it.
start_velm() {
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" \
        "cd '$work' && env TERM=xterm $* '$velm'; echo velm-ended-\$?; sleep 600"
}

# start_promsim IMAGE [OPTION ...]: the programmer on a pty whose path is in
# $link; every command it receives is logged in $work/commands.log.
start_promsim() {
    link=$work/com1
    local image=$1
    shift
    "$promsim" --link "$link" --image "$image" --log "$work/commands.log" "$@" >"$work/promsim.log" 2>&1 &
    promsim_pid=$!
    local deadline=$((SECONDS + 10))
    while [ ! -e "$link" ]; do
        if [ "$SECONDS" -gt "$deadline" ]; then
            echo "FAIL promsim made no link"
            cat "$work/promsim.log"
            exit 1
        fi
        sleep 0.1
    done
}

# stop_promsim: SIGTERM, at which promsim writes its chip image.
stop_promsim() {
    kill -TERM "$promsim_pid" 2>/dev/null
    wait "$promsim_pid" 2>/dev/null
    promsim_pid=
}

# ---- menus ----

declare -A selection=()
declare -A items=([bar]=4 [file]=5 [eprom]=12 [ram]=7 [impostazioni]=8 [tipieprom]=5 [dadove]=2 [adove]=2
                  [velocita]=5 [colori]=4 [tarature]=8)
dropdowns=(file eprom ram impostazioni)

# bar ITEM: opens the drop-down of a bar item.
bar() {
    local current=${selection[bar]:-0}
    local steps=$((($1 - current + 4) % 4))
    if [ "$steps" -eq 0 ]; then keys Enter; fi
    for ((i = 0; i < steps; i++)); do keys Right; done
    selection[bar]=$1
}

# pick MENU ITEM: chooses an item of the open drop-down MENU.
pick() {
    local menu=$1 item=$2 current=${selection[$1]:-0}
    local count=${items[$menu]}
    local steps=$(((item - current + count) % count))
    for ((i = 0; i < steps; i++)); do keys Down; done
    keys Enter
    selection[$menu]=$item
}

# Top-left frame corners of the drop-downs on the bar's bottom edge (row 3).
declare -A dropdown_column=([file]=2 [eprom]=10 [ram]=28 [impostazioni]=44)

# row N: one line of the screen.
row() { screen | sed -n "${1}p"; }

dropdown_open() {
    local line
    line=$(row 3)
    [ "${line:$((dropdown_column[$1] - 1)):1}" = "┌" ]
}

# wait_open MENU / wait_closed MENU [SECONDS]: a drop-down of the bar is on
# the screen / has been taken away again (its action has ended). Operations
# on the programmer read any key typed while they run (Esc stops them), so a
# script waits for the drop-down to go before it types on.
wait_open() {
    local deadline=$((SECONDS + ${2:-15}))
    while ! dropdown_open "$1"; do
        if [ "$SECONDS" -gt "$deadline" ]; then
            echo "FAIL timed out waiting for the menu $1 to open"
            screen
            exit 1
        fi
        sleep 0.05
    done
}
wait_closed() {
    local deadline=$((SECONDS + ${2:-30}))
    while dropdown_open "$1"; do
        if [ "$SECONDS" -gt "$deadline" ]; then
            echo "FAIL timed out waiting for the menu $1 to close"
            screen
            exit 1
        fi
        sleep 0.05
    done
}

# entry MENU ITEM: a bar item's drop-down and one of its items; the
# drop-down is on the screen when the item is chosen.
entry() {
    local index
    for index in 0 1 2 3; do
        if [ "${dropdowns[$index]}" = "$1" ]; then break; fi
    done
    bar "$index"
    wait_open "$1"
    pick "$1" "$2"
}
