#include "service_gate.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "read/text.h"
#include "run/crash.h"
#include "run/guard.h"

namespace gaugehost {
namespace {

// What each entry calls, as a report of a call that never reached it names it.
std::string g_entry_service[ServiceGateEntries];

const std::string& EntryService(uint32_t entry) { return g_entry_service[entry % ServiceGateEntries]; }

}  // namespace
}  // namespace gaugehost

// What the gate reads: for each entry, the function it calls and its arguments in 32-bit
// words; the host's own x87 control word and MXCSR, taken when the first entry is set.
extern "C" {
void* GhServiceTargets[gaugehost::ServiceGateEntries];
uint32_t GhServiceWords[gaugehost::ServiceGateEntries];
uint16_t GhHostControl = 0x037F;
uint32_t GhHostMxcsr = 0x1F80;
void GhStrayReturn();  // checked_call.cpp

// The stack of the thread that calls the module, lowest and highest address; a call with the
// stack pointer outside it is reported from a stack of the gate's own, since the host's code
// would otherwise run on whatever memory the module pointed it at.
uint32_t GhStackLow = 0, GhStackHigh = 0xFFFFFFFF;
uint32_t GhStackThread = 0;  // the thread whose stack that is
alignas(16) uint32_t GhSpareStack[16384];
[[noreturn]] void __cdecl GhServiceStackReport(uint32_t entry, uint32_t stack) {
    const std::string routine = gaugehost::CurrentRoutine();
    const std::string& service = gaugehost::EntryService(entry);
    // Another thread's stack is its own: the call came from a thread the module started.
    const std::string what = GetCurrentThreadId() != GhStackThread
                                 ? "called " + service + " from a thread of its own, not the one gaugehost calls the module on, "
                                   "the only thread the services serve"
                                 : "called " + service + " with its stack pointer at " + gaugehost::Hex(stack, 8) +
                                       ", outside the thread's stack " + gaugehost::Hex(GhStackLow, 8) + " to " + gaugehost::Hex(GhStackHigh, 8);
    gaugehost::Fatal(routine.empty() ? "the module's own code" : routine, "crashed (" + what + ")", gaugehost::StatusCrashed);
}
}

// ServiceGateEntries, for the assembler; the compiler holds the two to one number.
#define GH_GATE_ENTRIES 128
#define GH_TEXT(n) GH_TEXT_OF(n)
#define GH_TEXT_OF(n) #n
static_assert(GH_GATE_ENTRIES == gaugehost::ServiceGateEntries, "the gate's entries, as the assembler writes them");

#if defined(__GNUC__) || defined(__clang__)
extern "C" const unsigned char GhServiceEntries[];
static const unsigned char* EntriesBase() { return GhServiceEntries; }

static void TakeHostState() {
    asm volatile("fnstcw %0\n  stmxcsr %1" : "=m"(GhHostControl), "=m"(GhHostMxcsr));
}

// Entry k, 16 bytes from entry k - 1: `movl $k, %eax; jmp gate`.
//
// First the stack pointer is checked against the thread's stack, before anything is pushed.
// The gate's frame, from ebp: +4 the module's return address, +8 its first argument; -4 ebx,
// -8 esi, -12 edi, -16 the entry, -20 the module's MXCSR, -24 its ds, -22 its es, -136 its
// x87 state (fnsave's 108 bytes). Everything is addressed through ebp or esp, whose segment
// is the stack's, so that it holds whatever the module left in ds.
//
// On the return the module's return address is moved up over its arguments, so that a plain
// `ret` removes them whatever their number. Then the 1 KiB below it is filled, downward so
// that each new stack page is touched after the one above it.
asm(".text\n"
    ".balign 16\n"
    ".globl _GhServiceEntries\n"
    "_GhServiceEntries:\n"
    ".set gh_entry, 0\n"
    ".rept " GH_TEXT(GH_GATE_ENTRIES) "\n"
    "  .balign 16\n"
    "  movl $gh_entry, %eax\n"
    "  jmp _GhServiceGate\n"
    "  .set gh_entry, gh_entry + 1\n"
    ".endr\n"
    "_GhServiceGate:\n"
    "  cmpl %ss:_GhStackLow, %esp\n"
    "  jb 9f\n"
    "  cmpl %ss:_GhStackHigh, %esp\n"
    "  ja 9f\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %eax\n"
    "  subl $120, %esp\n"
    "  stmxcsr -20(%ebp)\n"
    "  movw %ds, -24(%ebp)\n"
    "  movw %es, -22(%ebp)\n"
    "  fnsave -136(%ebp)\n"
    "  movl %ss, %ecx\n"
    "  movw %cx, %ds\n"
    "  movw %cx, %es\n"
    "  cld\n"
    "  fldcw _GhHostControl\n"
    "  ldmxcsr _GhHostMxcsr\n"
    "  movl _GhServiceTargets(,%eax,4), %edx\n"
    "  movl _GhServiceWords(,%eax,4), %ecx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl 4(%ebp,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  xorl %eax, %eax\n"
    "  call *%edx\n"
    "  frstor -136(%ebp)\n"
    "  ldmxcsr -20(%ebp)\n"
    "  movl -16(%ebp), %eax\n"
    "  movl _GhServiceWords(,%eax,4), %eax\n"
    "  movw -24(%ebp), %ds\n"
    "  movw -22(%ebp), %es\n"
    "  movl -4(%ebp), %ebx\n"
    "  movl -8(%ebp), %esi\n"
    "  movl -12(%ebp), %edi\n"
    "  xorps %xmm0, %xmm0\n"
    "  xorps %xmm1, %xmm1\n"
    "  xorps %xmm2, %xmm2\n"
    "  xorps %xmm3, %xmm3\n"
    "  xorps %xmm4, %xmm4\n"
    "  xorps %xmm5, %xmm5\n"
    "  xorps %xmm6, %xmm6\n"
    "  xorps %xmm7, %xmm7\n"
    "  movl 4(%ebp), %edx\n"
    "  leal 4(%ebp,%eax,4), %ecx\n"
    "  movl %edx, %ss:(%ecx)\n"
    "  movl (%ebp), %ebp\n"
    "  movl %ecx, %esp\n"
    "  movl $_GhStrayReturn, %eax\n"
    "  movl %esp, %edx\n"
    "  leal -1024(%esp), %ecx\n"
    "3:\n"
    "  subl $4, %edx\n"
    "  movl %eax, %ss:(%edx)\n"
    "  cmpl %ecx, %edx\n"
    "  jne 3b\n"
    "  xorl %eax, %eax\n"
    "  xorl %ecx, %ecx\n"
    "  xorl %edx, %edx\n"
    "  ret\n"
    "9:\n"
    "  movl %esp, %edx\n"
    "  movl $_GhSpareStack+65536, %esp\n"
    "  movl %ss, %ecx\n"
    "  movw %cx, %ds\n"
    "  movw %cx, %es\n"
    "  cld\n"
    "  pushl %edx\n"
    "  pushl %eax\n"
    "  call _GhServiceStackReport\n");

#elif defined(_MSC_VER)
// The same gate in the Microsoft assembler's words; see above. Each __asm block keeps its
// labels to itself, and data is reached through lea, which clang-cl also assembles right.
extern "C" void GhServiceGate();
#define GH_ENTRY(k) __asm ALIGN 16 __asm mov eax, k __asm jmp GhServiceGate
#define GH_ENTRIES8(k) GH_ENTRY(k) GH_ENTRY(k + 1) GH_ENTRY(k + 2) GH_ENTRY(k + 3) \
    GH_ENTRY(k + 4) GH_ENTRY(k + 5) GH_ENTRY(k + 6) GH_ENTRY(k + 7)
#define GH_ENTRIES32(k) GH_ENTRIES8(k) GH_ENTRIES8(k + 8) GH_ENTRIES8(k + 16) GH_ENTRIES8(k + 24)
static_assert(GH_GATE_ENTRIES == 4 * 32, "GhFindServiceEntries writes four runs of 32 entries");

// Called, it stores the address of its first entry (a function's own address may be an
// incremental linker's jump to it).
extern "C" const unsigned char* GhServiceEntries = nullptr;
extern "C" __declspec(naked) void GhFindServiceEntries() {
    __asm {
        lea eax, first
        mov GhServiceEntries, eax
        ret
        ALIGN 16
    first:
    }
    GH_ENTRIES32(0) GH_ENTRIES32(32) GH_ENTRIES32(64) GH_ENTRIES32(96)
}

extern "C" __declspec(naked) void GhServiceGate() {
    __asm {
        lea ecx, GhStackLow
        cmp esp, ss:[ecx]
        jb bad_stack
        lea ecx, GhStackHigh
        cmp esp, ss:[ecx]
        ja bad_stack
        push ebp
        mov ebp, esp
        push ebx
        push esi
        push edi
        push eax
        sub esp, 120
        stmxcsr dword ptr [ebp - 20]
        mov word ptr [ebp - 24], ds
        mov word ptr [ebp - 22], es
        fnsave [ebp - 136]
        mov ecx, ss
        mov ds, cx
        mov es, cx
        cld
        fldcw GhHostControl
        ldmxcsr GhHostMxcsr
        lea edx, GhServiceTargets
        mov edx, [edx + eax * 4]
        lea ecx, GhServiceWords
        mov ecx, [ecx + eax * 4]
    push_next:
        test ecx, ecx
        jz call_it
        push dword ptr [ebp + ecx * 4 + 4]
        dec ecx
        jmp push_next
    call_it:
        xor eax, eax
        call edx
        frstor [ebp - 136]
        ldmxcsr dword ptr [ebp - 20]
        mov eax, [ebp - 16]
        lea ecx, GhServiceWords
        mov eax, [ecx + eax * 4]
        mov ds, word ptr [ebp - 24]
        mov es, word ptr [ebp - 22]
        mov ebx, [ebp - 4]
        mov esi, [ebp - 8]
        mov edi, [ebp - 12]
        xorps xmm0, xmm0
        xorps xmm1, xmm1
        xorps xmm2, xmm2
        xorps xmm3, xmm3
        xorps xmm4, xmm4
        xorps xmm5, xmm5
        xorps xmm6, xmm6
        xorps xmm7, xmm7
        mov edx, [ebp + 4]
        lea ecx, [ebp + eax * 4 + 4]
        mov ss:[ecx], edx
        mov ebp, [ebp]
        mov esp, ecx
        lea eax, GhStrayReturn
        mov edx, esp
        lea ecx, [esp - 1024]
    fill:
        sub edx, 4
        mov ss:[edx], eax
        cmp edx, ecx
        jne fill
        xor eax, eax
        xor ecx, ecx
        xor edx, edx
        ret
    bad_stack:
        mov edx, esp
        lea esp, GhSpareStack + 65536
        mov ecx, ss
        mov ds, cx
        mov es, cx
        cld
        push edx
        push eax
        call GhServiceStackReport
    }
}
static const unsigned char* EntriesBase() {
    if (!GhServiceEntries) GhFindServiceEntries();
    return GhServiceEntries;
}

static void TakeHostState() {
    __asm {
        fnstcw GhHostControl
        stmxcsr GhHostMxcsr
    }
}
#else
#error "the service gate needs its entries for this compiler"
#endif

namespace gaugehost {

namespace {

void HoldToStack(uint32_t low, uint32_t high, uint32_t thread) {
    GhStackLow = low;
    GhStackHigh = high;
    GhStackThread = thread;
}

}  // namespace

void* ServiceGate(int index, void* function, uint32_t words, const std::string& service) {
    static const bool taken = (TakeHostState(), ListenForModuleThread(HoldToStack), true);
    (void)taken;
    if (index < 0 || index >= ServiceGateEntries)
        throw std::logic_error("service gate entry " + std::to_string(index) + " of " + std::to_string(words) + " words");
    GhServiceTargets[index] = function;
    GhServiceWords[index] = words;
    g_entry_service[index] = service;
    return const_cast<unsigned char*>(EntriesBase() + 16 * index);
}

}  // namespace gaugehost
