#include "checked_call.h"

#include "run/crash.h"
#include "run/guard.h"

// The thunk, in the one calling convention all compilers share for it (__cdecl):
//     int32_t GhCallChecked(const void* routine, const uint32_t* args, uint32_t count,
//                           double* value);
// It keeps the stack pointer it expects after the call in GhExpectedStack (the outer call's
// value on its own frame, for nesting), since the routine may wreck every register.
//
// Before the call it fills the 1 KiB below the stack pointer, where the routine's own
// frame will lie, with the address of GhStrayReturn: a routine whose stack is off when it
// returns (a service called with the wrong number of arguments, a `ret` in the wrong place)
// takes its return address from a slot of its frame it never wrote, and would go on in
// whatever code of the host an earlier call left there. It lands in GhStrayReturn instead,
// which reports it.
extern "C" {
uint32_t GhExpectedStack = 0;
uint32_t GhReturned = 0;  // eax after the call
int32_t __cdecl GhCallChecked(const void* routine, const uint32_t* args, uint32_t count, double* value);
void GhStrayReturn();
[[noreturn]] void __cdecl GhStrayReturnReport() {
    const std::string routine = gaugehost::CurrentRoutine();
    gaugehost::Fatal(routine.empty() ? "the module's own code" : routine,
                     "crashed (returned to an address no call gave it: its stack was off when it returned, "
                     "as after a service called with the wrong number of arguments)",
                     gaugehost::StatusCrashed);
}
}

#if defined(__GNUC__) || defined(__clang__)
// Frame after the prologue: [esp] outer GhExpectedStack, +4 x87 control word, +8 MXCSR,
// +12 ds, +14 es, +16 fs, +18 gs, +20 edi, +24 esi, +28 ebx, +32 ebp, +36 return address,
// +40 routine, +44 args, +48 count, +52 value.
// The routine is called with no register but the stack pointer holding a value of the host's,
// so that a broken one that writes through a register it never set faults in its own code
// instead of changing the host's memory. After the call, whatever the routine left: ds and es flat again (the stack segment is the
// flat one, and a broken ds would fault the next read), fs and gs as they were, the
// direction flag clear, the x87 unit empty with its control word back, and MXCSR back.
asm(".text\n"
    ".globl _GhCallChecked\n"
    "_GhCallChecked:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  subl $16, %esp\n"
    "  fnstcw (%esp)\n"
    "  stmxcsr 4(%esp)\n"
    "  movw %ds, 8(%esp)\n"
    "  movw %es, 10(%esp)\n"
    "  movw %fs, 12(%esp)\n"
    "  movw %gs, 14(%esp)\n"
    "  pushl _GhExpectedStack\n"
    "  movl %esp, _GhExpectedStack\n"
    "  cld\n"
    "  leal -1024(%esp), %edi\n"
    "  movl $256, %ecx\n"
    "  movl $_GhStrayReturn, %eax\n"
    "  rep stosl\n"
    "  movl 44(%esp), %esi\n"
    "  movl 48(%esp), %ecx\n"
    "  movl 40(%esp), %eax\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  xorl %ebx, %ebx\n"
    "  xorl %edx, %edx\n"
    "  xorl %esi, %esi\n"
    "  xorl %edi, %edi\n"
    "  xorl %ebp, %ebp\n"
    "  call *%eax\n"
    "  movl %ss, %ecx\n"
    "  movw %cx, %ds\n"
    "  movw %cx, %es\n"
    "  movl %eax, _GhReturned\n"
    "  movl %esp, %edx\n"
    "  movl _GhExpectedStack, %esp\n"
    "  movw 16(%esp), %fs\n"
    "  movw 18(%esp), %gs\n"
    "  cld\n"
    "  movl %esp, %eax\n"
    "  subl %edx, %eax\n"
    "  fnclex\n"
    "  fldcw 4(%esp)\n"
    "  movl 52(%esp), %edx\n"
    "  testl %edx, %edx\n"
    "  jz 3f\n"
    "  fstpl (%edx)\n"
    "3:\n"
    "  fninit\n"
    "  fldcw 4(%esp)\n"
    "  ldmxcsr 8(%esp)\n"
    "  popl _GhExpectedStack\n"
    "  addl $16, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n"
    ".globl _GhStrayReturn\n"
    "_GhStrayReturn:\n"
    "  andl $-16, %esp\n"
    "  call _GhStrayReturnReport\n");
#elif defined(_MSC_VER)
extern "C" __declspec(naked) int32_t __cdecl GhCallChecked(const void*, const uint32_t*, uint32_t, double*) {
    __asm {
        push ebp
        push ebx
        push esi
        push edi
        sub esp, 16
        fnstcw word ptr [esp]
        stmxcsr dword ptr [esp + 4]
        mov word ptr [esp + 8], ds
        mov word ptr [esp + 10], es
        mov word ptr [esp + 12], fs
        mov word ptr [esp + 14], gs
        push GhExpectedStack
        mov GhExpectedStack, esp
        cld
        lea edi, [esp - 1024]
        mov ecx, 256
        mov eax, offset GhStrayReturn
        rep stosd
        mov esi, [esp + 44]
        mov ecx, [esp + 48]
        mov eax, [esp + 40]
    next:
        test ecx, ecx
        jz call_it
        dec ecx
        push dword ptr [esi + ecx * 4]
        jmp next
    call_it:
        xor ebx, ebx
        xor edx, edx
        xor esi, esi
        xor edi, edi
        xor ebp, ebp
        call eax
        mov ecx, ss
        mov ds, cx
        mov es, cx
        mov GhReturned, eax
        mov edx, esp
        mov esp, GhExpectedStack
        mov fs, word ptr [esp + 16]
        mov gs, word ptr [esp + 18]
        cld
        mov eax, esp
        sub eax, edx
        fnclex
        fldcw word ptr [esp + 4]
        mov edx, [esp + 52]
        test edx, edx
        jz done
        fstp qword ptr [edx]
    done:
        fninit
        fldcw word ptr [esp + 4]
        ldmxcsr dword ptr [esp + 8]
        pop GhExpectedStack
        add esp, 16
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret
    }
}
extern "C" __declspec(naked) void GhStrayReturn() {
    __asm {
        and esp, -16
        call GhStrayReturnReport
    }
}
#else
#error "CallChecked needs a thunk for this compiler"
#endif

namespace gaugehost {

CheckedCall CallChecked(const void* routine, const uint32_t* args, uint32_t count, bool takes_value) {
    CheckedCall r;
    r.left = GhCallChecked(routine, args, count, takes_value ? &r.value : nullptr);
    r.returned = GhReturned;
    return r;
}

std::string StackFault(const std::string& routine, const CheckedCall& r, uint32_t own) {
    if (!r.left) return "";
    const std::string args = own ? "its own " + std::to_string(own) + " bytes of arguments" : std::string("no arguments, since it takes none");
    if (r.left > 0)
        return routine + " left " + std::to_string(r.left) + " bytes on the stack: it must remove " + args +
               " on return (__stdcall), as a __cdecl routine does not";
    return routine + " removed " + std::to_string(-r.left) + " bytes too many from the stack: it must remove " + args + " and no more";
}

}  // namespace gaugehost
