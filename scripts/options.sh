# The command-line conventions of the programs, for the project's shell scripts. A script reads it first,
#   . "$root/scripts/options.sh" NAME MOST "$@"
# and then takes its arguments from the array `operands`, at most MOST of them ("any": no limit; more are
# a usage error). --help (or -h) prints the comment at the top of the script, its usage, on standard
# output and ends it with 0; any other argument that starts with a dash and then a letter or a second dash
# is an unknown option, refused in two lines on standard error with 2 ("-40 C in F" is no option). "--"
# ends the options: every argument after it is an operand. Only the arguments are looked at: no process
# is started unless one asks for help.
options_script="${BASH_SOURCE[1]}"
options_name="$1"
options_most="$2"
shift 2
operands=()
options_ended=false
for option in "$@"; do
  if $options_ended; then
    operands+=("$option")
    continue
  fi
  case "$option" in
    --) options_ended=true ;;
    -h | --help)
      # Written by the shell itself, so that output that cannot be written is said as the programs say
      # it; a closed pipe ends the script quietly all the same.
      options_help="$(sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$options_script")"
      if ! printf '%s\n' "$options_help" 2>/dev/null; then
        printf "%s: cannot write standard output\n" "$options_name" >&2
        exit 1
      fi
      exit 0
      ;;
    --?* | -[a-zA-Z]*)
      printf "%s: unknown option '%s'\nTry '%s --help' for more information.\n" "$options_name" "$option" \
        "$options_name" >&2
      exit 2
      ;;
    *) operands+=("$option") ;;
  esac
done
if [ "$options_most" != any ] && [ ${#operands[@]} -gt "$options_most" ]; then
  printf "%s: unexpected argument '%s'\nTry '%s --help' for more information.\n" "$options_name" \
    "${operands[$options_most]}" "$options_name" >&2
  exit 2
fi
unset option options_script options_name options_most options_ended
