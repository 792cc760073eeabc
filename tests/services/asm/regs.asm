; What DOS leaves of the registers where it has nothing to do: an unknown INT 21h function sets
; AL = 0 and changes nothing else (the carry flag included, set or clear); INT 28h keeps AX;
; INT 2Fh's installation checks find nothing (1600h: no Windows, 4300h: no XMS driver); INT 33h
; function 0 finds no mouse (AX stays 0). Writes a line per check; the exit code counts failures.
        org 100h
        mov byte [failures], 0

        ; An unknown function, once with the carry flag set and once clear.
        mov cx, 2
.twice: push cx
        mov [carry_in], cl
        mov ax, 0F0AAh
        mov bx, 1111h
        mov cx, 2222h
        mov dx, 3333h
        mov si, 4444h
        mov di, 5555h
        mov bp, 6666h
        cmp byte [carry_in], 2
        je .setc
        clc
        jmp .call
.setc:  stc
.call:  int 21h
        mov [ax_out], ax
        pushf
        pop word [flags_out]
        cmp word [ax_out], 0F000h
        jne .bad
        cmp bx, 1111h
        jne .bad
        cmp cx, 2222h
        jne .bad
        cmp dx, 3333h
        jne .bad
        cmp si, 4444h
        jne .bad
        cmp di, 5555h
        jne .bad
        cmp bp, 6666h
        jne .bad
        mov ax, [flags_out]
        and ax, 1
        cmp byte [carry_in], 2
        je .want1
        cmp ax, 0
        jne .bad
        jmp .good
.want1: cmp ax, 1
        jne .bad
.good:  mov dx, ok_unknown
        call say
        jmp .next
.bad:   mov dx, bad_unknown
        call fail
.next:  pop cx
        dec cx
        jnz .twice

        mov ax, 1234h           ; INT 28h, DOS's idle call
        int 28h
        cmp ax, 1234h
        je .idle
        mov dx, bad_idle
        call fail
        jmp .win
.idle:  mov dx, ok_idle
        call say

.win:   mov ax, 1600h           ; Windows enhanced mode?
        int 2Fh
        cmp ax, 1600h
        je .nowin
        mov dx, bad_win
        call fail
        jmp .xms
.nowin: mov dx, ok_win
        call say

.xms:   mov ax, 4300h           ; an XMS driver?
        int 2Fh
        cmp al, 80h
        jne .noxms
        mov dx, bad_xms
        call fail
        jmp .mouse
.noxms: mov dx, ok_xms
        call say

.mouse: xor ax, ax              ; reset the mouse driver
        mov bx, 0ABCDh
        int 33h
        cmp ax, 0
        jne .badm
        cmp bx, 0ABCDh
        jne .badm
        mov dx, ok_mouse
        call say
        jmp .done
.badm:  mov dx, bad_mouse
        call fail

.done:  mov al, [failures]
        mov ah, 4Ch
        int 21h

fail:   inc byte [failures]
say:    mov ah, 09h
        int 21h
        ret

failures   db 0
carry_in   db 0
ax_out     dw 0
flags_out  dw 0
ok_unknown db 'unknown function: AL 0, the rest kept', 13, 10, '$'
bad_unknown db 'unknown function: registers changed', 13, 10, '$'
ok_idle    db 'INT 28h: AX kept', 13, 10, '$'
bad_idle   db 'INT 28h: AX changed', 13, 10, '$'
ok_win     db 'INT 2Fh 1600h: no Windows', 13, 10, '$'
bad_win    db 'INT 2Fh 1600h: Windows', 13, 10, '$'
ok_xms     db 'INT 2Fh 4300h: no XMS', 13, 10, '$'
bad_xms    db 'INT 2Fh 4300h: XMS', 13, 10, '$'
ok_mouse   db 'INT 33h 0: no mouse', 13, 10, '$'
bad_mouse  db 'INT 33h 0: a mouse', 13, 10, '$'
