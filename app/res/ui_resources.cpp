/*
 * Constant data that pairs each UI resource reference with its separate type and name.
 */
#include "app/res/ui_resources.h"

namespace kelvane {

// Type and name are the reference's parts before and after the colon, in upper case:
// "values:string" gives VALUES and STRING. The references themselves mix cases, so kUiDefinition,
// "uidef:xml_init", equals the first row's only when case is ignored.
const std::array<UiResource, 21> kUiResources = {{
    {"UIDEF:XML_INIT", "UIDEF", "XML_INIT"},
    {"LAYOUT:XML_MAINWND", "LAYOUT", "XML_MAINWND"},
    {"LAYOUT:XML_DLG_MESSAGE_BOX", "LAYOUT", "XML_DLG_MESSAGE_BOX"},
    {"values:string", "VALUES", "STRING"},
    {"values:color", "VALUES", "COLOR"},
    {"values:skin", "VALUES", "SKIN"},
    {"IMG:dlg_bkg1", "IMG", "DLG_BKG1"},
    {"IMG:dlg_bkg2", "IMG", "DLG_BKG2"},
    {"IMG:btn_min", "IMG", "BTN_MIN"},
    {"IMG:btn_close", "IMG", "BTN_CLOSE"},
    {"IMG:edit_bkg", "IMG", "EDIT_BKG"},
    {"IMG:btn_bkg1", "IMG", "BTN_BKG1"},
    {"IMG:btn_bkg2", "IMG", "BTN_BKG2"},
    {"IMG:btn_select_folder", "IMG", "BTN_SELECT_FOLDER"},
    {"IMG:progress_bkgnd", "IMG", "PROGRESS_BKGND"},
    {"IMG:progress_frgnd", "IMG", "PROGRESS_FRGND"},
    {"IMG:download_complete", "IMG", "DOWNLOAD_COMPLETE"},
    {"IMG:game_logo1", "IMG", "GAME_LOGO1"},
    {"IMG:game_logo2", "IMG", "GAME_LOGO2"},
    {"IMG:message_box_bkg", "IMG", "MESSAGE_BOX_BKG"},
    {"ICON:ICON_LOGO", "ICON", "ICON_LOGO"},
}};

}  // namespace kelvane
