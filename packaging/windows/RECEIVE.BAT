@ECHO OFF
REM Run this after each fax BGFAX receives. MERIDOX.EXE and MERIDOX.CFG
REM are in C:\MERIDOX; put your paths in place of C:\MERIDOX and
REM C:\BGFAX\FAX below (the CD line, and the MERIDOX-CHECK line).
CD /D C:\MERIDOX
MERIDOX
REM IF ERRORLEVEL n holds for n and above: test the highest first.
IF ERRORLEVEL 255 GOTO FATAL
IF ERRORLEVEL 3 GOTO FORWARDED
IF ERRORLEVEL 2 GOTO HELD
IF ERRORLEVEL 1 GOTO FAILED
ECHO MERIDOX: stopped with Ctrl+C or Ctrl+Break.
GOTO END
:FORWARDED
ECHO MERIDOX: forwarded.
GOTO END
:HELD
ECHO MERIDOX: held, not forwarded.
GOTO END
:FAILED
ECHO MERIDOX: failed. To see why, run:
ECHO   MERIDOX-CHECK --status C:\BGFAX\FAX\STATUS.RCV C:\MERIDOX
GOTO END
:FATAL
ECHO MERIDOX: failed, and could not report it; see the lines above.
:END
