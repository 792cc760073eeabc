; Calls interrupts with registers given in IN.BIN and writes the registers they return to
; OUT.BIN. IN.BIN is a run of 20-byte cases, then any data they point at; it is read to offset
; 1000h of this program's segment (DS and CS at each call), so a case's pointer is 1000h plus its
; place in the file. A case: the interrupt (a byte), a byte unused, then AX BX CX DX SI DI BP ES
; and FLAGS (ES FFFFh: this segment; TF is cleared). OUT.BIN gets, for each case, AX BX CX DX SI
; DI BP ES DS and FLAGS as the interrupt returned them. Exit code 0, or FFh when a file failed.
        org     100h
cases   equ     1000h
results equ     9000h
        mov     dx, in_name
        mov     ax, 3D00h
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 8000h
        mov     dx, cases
        int     21h
        jc      failed
        mov     [count], ax
        mov     ah, 3Eh
        int     21h
        mov     word [case], cases
        mov     word [result], results
next:   mov     si, [case]
        mov     ax, si
        sub     ax, cases
        add     ax, 20
        cmp     ax, [count]
        ja      done
        mov     al, [si]
        mov     [call_int + 1], al       ; the interrupt to call: this code changes itself
        mov     ax, [si + 16]
        cmp     ax, 0FFFFh
        jne     .es
        mov     ax, cs
.es:    mov     es, ax
        mov     ax, [si + 18]
        and     ax, 0FEFFh
        push    ax
        mov     ax, [si + 2]
        mov     bx, [si + 4]
        mov     cx, [si + 6]
        mov     dx, [si + 8]
        mov     di, [si + 12]
        mov     bp, [si + 14]
        mov     si, [si + 10]
        popf
        jmp     short call_int           ; a jump after the change
call_int:
        int     0
        pushf
        push    ds
        push    es
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     di, [result]
        mov     cx, 10
.store: pop     ax
        stosw
        loop    .store
        mov     [result], di
        add     word [case], 20
        jmp     next
done:   mov     dx, out_name
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [result]
        sub     cx, results
        mov     dx, results
        int     21h
        jc      failed
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
failed: mov     ax, 4CFFh
        int     21h
in_name:  db    "IN.BIN", 0
out_name: db    "OUT.BIN", 0
count:  dw      0
case:   dw      0
result: dw      0
