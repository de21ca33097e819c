#pragma once

#include "platform/WebUrl.h"

// The services' names for the one web address reader (platform/WebUrl.h).
namespace obpublic {

using platform::IsWebUrl;
using platform::SameOrigin;
using platform::UrlOrigin;

} // namespace obpublic
