; Cycles the border colours, then returns to BASIC.
        org 32768
start:  ld b, 8
        xor a
loop:   out (254), a
        inc a
        halt
        djnz loop
        ld a, 7
        out (254), a
        ret
