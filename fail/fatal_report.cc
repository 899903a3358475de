#include "fail/fatal_report.h"

#include <string>

namespace meridox {

namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {5, "Illegal function call"},   {7, "Out of memory"},
    {14, "Out of string space"},    {25, "Device fault"},
    {51, "Internal error"},         {52, "Bad file name or number"},
    {53, "File not found"},         {55, "File already open"},
    {57, "Device I/O error"},       {61, "Disk full"},
    {62, "Input past end of file"}, {64, "Bad file name"},
    {67, "Too many files"},         {68, "Device unavailable"},
    {70, "Permission denied"},      {71, "Disk not ready"},
    {72, "Disk-media error"},       {73, "Feature unavailable"},
    {75, "Path/File access error"}, {76, "Path not found"},
};

}  // namespace

std::string_view standardMessage(int number) {
  for (const Message& message : kMessages) {
    if (message.number == number) return message.text;
  }
  return "Unprintable error";
}

void writeFatalReport(RunContext& run, int number) {
  Terminal& terminal = run.platform.terminal;
  terminal.lineEnd();
  terminal.write(std::string(standardMessage(number)) + " in module meridox at " +
                 run.gate.place());
  terminal.lineEnd();
}

void fatalReport(RunContext& run, int number) {
  writeFatalReport(run, number);
  endRun(run, exit_code::kFatal);
}

}  // namespace meridox
