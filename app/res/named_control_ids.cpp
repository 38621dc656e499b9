/*
 * Constant data: main registers this table with the application before it adds the UI resources
 * and creates the main window.
 */
#include "app/res/named_control_ids.h"

namespace kelvane {

// A new row must go in at its sorted place and raise the 23 here and in the header; too few rows
// would leave value-initialised entries at the end.
const std::array<toolkit::NamedId, 23> kNamedControlIds = {{
    {"_name_start", 65535},
    {"btn_cancel", 65556},
    {"btn_close", 65538},
    {"btn_close1", 65542},
    {"btn_close2", 65551},
    {"btn_install", 65539},
    {"btn_min", 65537},
    {"btn_min1", 65541},
    {"btn_min2", 65550},
    {"btn_ok", 65555},
    {"btn_retry", 65549},
    {"btn_select_dir", 65540},
    {"btn_start_acc", 65553},
    {"btn_start_game", 65552},
    {"btn_stop", 65548},
    {"edid_install_dir", 100},
    {"progress_download_install", 65547},
    {"tab_install_page", 65536},
    {"text_download_progress", 65546},
    {"text_msg", 65554},
    {"text_size_delimiter", 65544},
    {"text_size_downloaded", 65543},
    {"text_size_total", 65545},
}};

}  // namespace kelvane
