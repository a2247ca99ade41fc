// ILDA exchange files (placeholder until the reader and writer land).
#include "core/Anim.h"

namespace corva {

TResult LoadIlda(TAnim& anim, const std::string& fileName) {
    anim.Clear();
    anim.FileName = fileName;
    return TResult::Fail(fileName, -1, "ILDA files are not supported yet");
}

TResult SaveIlda(TAnim&, const std::string& fileName) {
    return TResult::Fail(fileName, -1, "ILDA files are not supported yet");
}

} // namespace corva
