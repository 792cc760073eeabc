; CP/M-style calls through the prefix's CALL 5: the function in CL. Writes a text (09h) and a
; character (02h), checks that a function above 24h gives AL = 0, and ends with function 00h.
        org 100h
        mov cl, 09h
        mov dx, msg
        call 5
        mov cl, 02h
        mov dl, '!'
        call 5
        mov al, 55h
        mov cl, 30h             ; no CP/M function
        call 5
        cmp al, 0
        jne bad
        mov cl, 09h
        mov dx, zero
        call 5
        mov cl, 00h
        call 5
bad:    mov ax, 4C01h           ; not reached when CALL 5 works
        int 21h
msg     db 'cp/m call$'
zero    db 13, 10, 'al 0', 13, 10, '$'
