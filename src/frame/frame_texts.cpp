/*
 * Picks the error pane's fixed wording for a code; a code without a case gets the kNoValue dashes.
 */
#include "frame/frame_texts.h"

#include "platform/ids.h"

const char* ErrorPaneText(int code) {
    switch (code) {
    case ERR_GENERAL:
        return "Error !!";
    case ERR_SEND_FAIL:
        return "Command send fail.";
    case ERR_REPEAT_ID:
        return "Have found repeat device ID. Please to check device ID. ";
    default:
        return kNoValue;
    }
}
