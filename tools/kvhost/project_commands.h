// `kvhost project`: job files through the registered project module.
//
//   kvhost project new FILE [--comment TEXT] [--surveyor TEXT] [--layer NAME]...
//                           [--point NAME[,LAYER[,CODE]]]... [--force]
//   kvhost project load FILE            loads the job and prints one summary line
//   kvhost project dump FILE            prints what the job holds
//   kvhost project save FILE NEWFILE [--force]
//   kvhost project set FILE NEWFILE [--select [CLASS:]NAME]... [--value ID=VALUE]...
//                      [--number ID] [--add-reversed] [--force]
//
// A file is never replaced without --force. Answers S_OK or the failure,
// said in words on standard error.
#pragma once

#include <string>

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT ProjectCommand(const std::string& verb, const CommandContext& context);

}  // namespace kvhost
