#!/bin/sh
# A forward run's job as a POSIX shell script, a contender in the run
# benchmark: it reads the settings, cuts both fields from the status file's
# third line, screens the hold list up to "EOF", writes and runs the job,
# deletes the status file and the job, and appends the record. It checks
# nothing a run must check; its lines are CR LF, as the benchmark writes them.
cr=$(printf '\r')
{
  read -r _ && read -r _ && read -r status && read -r hold && read -r log &&
    read -r destination && read -r _ && read -r inbound && read -r _
} <MERIDOX.CFG || exit 1
status=${status%"$cr"} hold=${hold%"$cr"} log=${log%"$cr"}
destination=${destination%"$cr"} inbound=${inbound%"$cr"}
{ read -r _ && read -r _ && read -r item; } <"$status" || exit 1
item=${item%"$cr"}
# Columns 33 to 43 and 46 to 57, as far as the line reaches.
rest=${item#????????????????????????????????}
[ "$rest" = "$item" ] && rest=
name=${rest#???????????}
name=${rest%"$name"}
rest=${rest#?????????????}
sender=${rest#????????????}
sender=${rest%"$sender"}
while IFS= read -r entry; do
  entry=${entry%"$cr"}
  [ "$entry" = EOF ] && break
  [ "$entry" = "$sender" ] && exit 2
done <"$hold"
cd "${inbound%/}" || exit 1
printf 'BGFAX /SEND %-14s%s\r\n' "$name" "$destination" >SEND.BAT || exit 1
"$COMSPEC" /C SEND.BAT
rm -f "$status" SEND.BAT || exit 1
stamp=$(date '+%H:%M:%S on %m-%d-%Y') || exit 1
printf 'Fax file %s received at %s from %s was forwarded \r\n' "$name" "$stamp" "$sender" \
  >>"$log" || exit 1
exit 3
