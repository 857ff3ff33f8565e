// The framework's own numbers: the commands its frames and the program's
// menus share, the prompt string it shows when idle and the ids of its
// control bars, first pane and first MDI child. The program's resource script reads this
// file, so each number is written here only.
#pragma once

#define FW_STR_IDLE_MESSAGE 57345
#define FW_CMD_COPY 57634
#define FW_CMD_CUT 57635
#define FW_CMD_PASTE 57637
#define FW_CMD_UNDO 57643
#define FW_CMD_MDI_ARRANGE_ICONS 57649
#define FW_CMD_MDI_CASCADE 57650
#define FW_CMD_MDI_TILE_HORIZONTAL 57651
#define FW_CMD_MDI_TILE_VERTICAL 57652
#define FW_CMD_EXIT 57665
#define FW_CMD_HELP_INDEX 57669
#define FW_ID_TOOLBAR 59392
#define FW_ID_STATUS_BAR 59393
#define FW_ID_FIRST_PANE 59648
#define FW_ID_FIRST_MDI_CHILD 65280
