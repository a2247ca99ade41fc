// Observer lists of the workspace: the same lists and subscriptions as the editor's, so that a
// window listening to both holds one kind of handle.
#pragma once

#include "editor/Observers.h"
