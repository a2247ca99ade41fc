// Framelist files of every format the command line reads and writes.
#pragma once

#include <string>

#include "core/Anim.h"

namespace corva::cli {

struct TWriteOptions {
    bool TrueColor = false;
    int IldaFormat = -1; // -1: the writer's default
};

// Reads the file's index by its extension.
TResult LoadFramelist(TAnim& anim, const std::string& file);
// Writes by the extension of the target.
TResult SaveFramelist(TAnim& anim, const std::string& file, const TWriteOptions& options);

} // namespace corva::cli
