// The core framework's error declarations that a build's units refer to.
#pragma once

#include "framework.h"

// The path under which a unit names this header in its references.
#define TX_FW_ERRORBASE_HEADER "net.host.core.framework/source/errorbase.h"

namespace framework {

// The declaration of the aggregated error object.
extern const EntityBase g_aggregatedErrorDeclaration;

}  // namespace framework
