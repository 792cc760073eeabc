; Writes over the BIOS's ROM (its model byte at F000:FFFE), which keeps its bytes as a ROM does.
; Exit code: the byte read back (FCh, a PC/AT).
        org     100h
        mov     ax, 0F000h
        mov     es, ax
        mov     byte [es:0FFFEh], 0
        mov     al, [es:0FFFEh]
        mov     ah, 4Ch
        int     21h
