#pragma once

namespace meridox {

/// Whether standard output is a terminal, so that colour can be used on it.
bool stdoutIsTerminal();

}  // namespace meridox
