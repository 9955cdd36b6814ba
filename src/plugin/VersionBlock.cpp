// What a browser reads to learn which documents the plug-in shows, before it
// loads it for one: MIME type, file name extension and the type's description.

#include "npapi.h"

const char* NP_GetMIMEDescription()
{
    return "application/octet-stream:xxx:Nothing (*.xxx)";
}
