#include "platform/dos/dos_interpreter.h"

#include "dosruntime/dos.h"
#include "dosruntime/memory.h"
#include "dosruntime/process.h"
#include "platform/dos/dos_calls.h"
#include "platform/run_error.h"

namespace meridox::dos {

namespace {

// int 21h AX=4B00h's parameter block.
struct ExecBlock {
  std::uint16_t environment;  // 0: a copy of the program's
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

// Kept in memory across EXEC, which may return with no register but CS:IP.
std::uint32_t savedStack;
std::uint32_t savedFrame;
std::uint8_t carry;

// Starts `program` with `block`; the carry and AX as DOS left them.
Registers exec(const char* program, ExecBlock& block) {
  std::uint32_t ax = 0x4B00;
  std::uint32_t bx = dosrt::offsetOf(&block);
  std::uint32_t dx = dosrt::offsetOf(program);
  asm volatile(
      "movw %%ds, %%cs:dos_exec_ds\n\t"
      "movl %%esp, %[stack]\n\t"
      "movl %%ebp, %[frame]\n\t"
      "int $0x21\n\t"
      "setc %%cl\n\t"
      "cli\n\t"
      "movw %%cs:dos_exec_ds, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movw %%bx, %%ds\n\t"
      "movl %[stack], %%esp\n\t"
      "sti\n\t"
      "movw %%bx, %%es\n\t"
      "movl %[frame], %%ebp\n\t"
      "movb %%cl, %[carry]"
      : "+a"(ax), "+b"(bx),
        "+d"(dx), [carry] "+m"(carry), [stack] "+m"(savedStack), [frame] "+m"(savedFrame)
      :
      : "memory", "cc", "ecx", "esi", "edi");
  Registers r;
  r.ax = static_cast<std::uint16_t>(ax);
  r.carry = carry != 0;
  return r;
}

}  // namespace

std::string interpreterProgram() {
  char value[128];
  if (dosrt::environmentValue("COMSPEC", value, sizeof value)) return value;
  return "\\COMMAND.COM";
}

void DosCommandInterpreter::runBatchJob(const std::string& jobName) {
  const std::string program = interpreterProgram();
  // The tail: its length, the text, a carriage return not counted.
  std::string text = " /C " + jobName;
  if (text.size() > 126) throw RunError(err::kIllegalFunctionCall);
  std::string tail(1, static_cast<char>(text.size()));
  tail += text;
  tail += '\r';
  const std::uint16_t psp = dosrt::pspSegment();
  const std::uint16_t data = dosrt::dataSegment();
  ExecBlock block{0, dosrt::offsetOf(tail.data()), data, 0x5C, psp, 0x6C, psp};
  dosrt::shrinkBlock();
  Registers r = exec(program.c_str(), block);
  dosrt::regrowBlock();
  if (r.carry) throw RunError(runErrorOf(DosCall::kExec, r.ax, 0));
}

}  // namespace meridox::dos
