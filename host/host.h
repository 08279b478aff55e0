// The stand-in host: loads a build, serves it the function table of its
// generation, owns nodes, containers, gradients, memory and the plug-in's
// resource, and records what the build calls.  It knows a build only through
// plugin_abi.h.  This header gathers the host library's headers by subject.
#pragma once

#include "containers.h"
#include "faults.h"
#include "ledger.h"
#include "plugin.h"
#include "trace.h"
