; A child that says it ran and ends with exit code 7.
        org 100h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C07h
        int 21h
msg     db 'child ran', 13, 10, '$'
