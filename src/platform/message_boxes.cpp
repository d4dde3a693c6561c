#include "platform/message_boxes.h"

namespace dra {

const char* msg_icon_name(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return "information";
        case MsgIcon::Stop:
            return "stop";
        case MsgIcon::None:
            break;
    }
    return "none";
}

}  // namespace dra
