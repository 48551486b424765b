#include "checked_call.h"

// The thunk, in the one calling convention all compilers share for it (__cdecl):
//     int32_t GhCallChecked(const void* routine, const uint32_t* args, uint32_t count,
//                           double* value);
// It keeps the stack pointer it expects after the call in GhExpectedStack (the outer call's
// value on its own frame, for nesting), since the routine may wreck every register.
extern "C" {
uint32_t GhExpectedStack = 0;
uint32_t GhReturned = 0;  // eax after the call
int32_t __cdecl GhCallChecked(const void* routine, const uint32_t* args, uint32_t count, double* value);
}

#if defined(__GNUC__) || defined(__clang__)
// Frame after the prologue: [esp] outer GhExpectedStack, +4 edi, +8 esi, +12 ebx, +16 ebp,
// +20 return address, +24 routine, +28 args, +32 count, +36 value.
asm(".text\n"
    ".globl _GhCallChecked\n"
    "_GhCallChecked:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl _GhExpectedStack\n"
    "  movl %esp, _GhExpectedStack\n"
    "  movl 28(%esp), %esi\n"
    "  movl 32(%esp), %ecx\n"
    "  movl 24(%esp), %eax\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *%eax\n"
    "  movl %eax, _GhReturned\n"
    "  movl %esp, %edx\n"
    "  movl _GhExpectedStack, %esp\n"
    "  movl %esp, %eax\n"
    "  subl %edx, %eax\n"
    "  movl 36(%esp), %edx\n"
    "  testl %edx, %edx\n"
    "  jz 3f\n"
    "  fstpl (%edx)\n"
    "3:\n"
    "  popl _GhExpectedStack\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
#elif defined(_MSC_VER)
extern "C" __declspec(naked) int32_t __cdecl GhCallChecked(const void*, const uint32_t*, uint32_t, double*) {
    __asm {
        push ebp
        push ebx
        push esi
        push edi
        push GhExpectedStack
        mov GhExpectedStack, esp
        mov esi, [esp + 28]
        mov ecx, [esp + 32]
        mov eax, [esp + 24]
    next:
        test ecx, ecx
        jz call_it
        dec ecx
        push dword ptr [esi + ecx * 4]
        jmp next
    call_it:
        call eax
        mov GhReturned, eax
        mov edx, esp
        mov esp, GhExpectedStack
        mov eax, esp
        sub eax, edx
        mov edx, [esp + 36]
        test edx, edx
        jz done
        fstp qword ptr [edx]
    done:
        pop GhExpectedStack
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret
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
