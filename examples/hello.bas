10 REM Corvella example: loads its code from the cartridge
20 CLEAR 32767
30 LOAD *"m";1;"02:Code   "CODE
40 RANDOMIZE USR 32768
50 PRINT "Back in BASIC"
