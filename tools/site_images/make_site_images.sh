#!/usr/bin/env bash
# Draws the pictures of the web console's site into web/site/images/ (run by hand when
# a picture is added or changed; the pictures are kept in the repository, so neither
# the build nor the tests need this). Needs ImageMagick (Debian package imagemagick)
# and the DejaVu fonts. One line per picture below: file, width, height, kind, text.
#   kind: banner   the product banner (dark green, large white text)
#         fill     a plain area of one colour (text = the colour)
#         clear    a transparent spacer
#         tab      a section tab (text on green; "lit" variants are light with dark text)
#         tablit   a lit section tab
#         title    the title strip of a page (dark text on pale green)
#         label    white text on dark green
#         button   a link button (white text on red-brown)
#         icon     a small list button (dark text on pale green, framed)
#         mark     a sign of a table cell (dark green, centred on a transparent area)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=web/site/images
mkdir -p "$out"
font=DejaVu-Sans
bold=DejaVu-Sans-Bold

draw() {
  local file=$1 w=$2 h=$3 kind=$4 text=${5:-}
  local args=()
  case $kind in
    banner) args=(-size "${w}x${h}" gradient:'#0B7A03-#095D01' -fill white -font "$bold"
                  -pointsize 34 -gravity west -annotate +24+0 "$text") ;;
    fill)   args=(-size "${w}x${h}" "xc:$text") ;;
    clear)  args=(-size "${w}x${h}" xc:none) ;;
    tab)    args=(-size "${w}x${h}" xc:'#2E8B22' -fill white -font "$font" -pointsize 10
                  -gravity center -annotate +0+0 "$text" -fill none -stroke '#095D01'
                  -draw "rectangle 0,0 $((w - 1)),$((h - 1))") ;;
    tablit) args=(-size "${w}x${h}" xc:'#E8F5D0' -fill '#095D01' -font "$bold" -pointsize 10
                  -gravity center -annotate +0+0 "$text" -fill none -stroke '#095D01'
                  -draw "rectangle 0,0 $((w - 1)),$((h - 1))") ;;
    title)  args=(-size "${w}x${h}" xc:'#E8F5D0' -fill '#095D01' -font "$bold" -pointsize 13
                  -gravity west -annotate +8+0 "$text") ;;
    label)  args=(-size "${w}x${h}" xc:'#095D01' -fill white -font "$bold" -pointsize 11
                  -gravity center -annotate +0+0 "$text") ;;
    button) args=(-size "${w}x${h}" xc:'#8B3A1A' -fill white -font "$bold" -pointsize 12
                  -gravity center -annotate +0+0 "$text") ;;
    icon)   args=(-size "${w}x${h}" xc:'#E8F5D0' -fill '#095D01' -font "$bold" -pointsize 8
                  -gravity center -annotate +0+0 "$text" -fill none -stroke '#095D01'
                  -draw "rectangle 2,3 $((w - 3)),$((h - 4))") ;;
    mark)   args=(-size "${w}x${h}" xc:none -fill '#095D01' -font "$bold" -pointsize 22
                  -gravity center -annotate +0+0 "$text") ;;
    *) echo "unknown kind $kind" >&2; exit 1 ;;
  esac
  convert "${args[@]}" +repage -strip "$out/$file"
}

while IFS='|' read -r file w h kind text; do
  [[ -z "$file" || "$file" == \#* ]] && continue
  draw "$file" "$w" "$h" "$kind" "$text"
done <<'LIST'
# banner, menu and footer
003.jpg|624|76|banner|Quolvanix
003_1.jpg|8|76|fill|#095D01
webconsole.gif|106|29|label|Web Console
standardsmall.gif|29|76|fill|#2E8B22
128.gif|63|17|label|Standard
kongbai.gif|5|5|clear|
kongbaibutton.gif|80|6|clear|
home_error_1.gif|158|27|button|Back to sign-in
# tab strips and page titles
004.jpg|8|23|fill|#C8E6B0
15.gif|8|23|fill|#095D01
webback.gif|8|23|fill|#E8F5D0
Port_Setup.gif|110|18|tab|Port Setup
Port_Setup_1.gif|110|18|tablit|Port Setup
Port_Setup_title.gif|299|23|title|Port Setup
email_server_setup.gif|110|18|tab|E-mail Server
email_server_setup_1.gif|110|18|tablit|E-mail Server
Email_Server_Setup_title.gif|299|23|title|E-mail Server Setup
User_Passward.gif|110|18|tab|Password
User_Passward_1.gif|110|18|tablit|Password
password.gif|299|23|title|Password
QuolvanixSetup.gif|110|18|tab|Setup File
QuolvanixSetup_1.gif|110|18|tablit|Setup File
quolvanix_setup_title.gif|299|23|title|Setup File
ALter_Settings.gif|110|18|tab|Alert Settings
ALter_Settings_1.gif|110|18|tablit|Alert Settings
ALter_Settings_title.gif|299|23|title|Alert Settings
Enail_Recipients.gif|110|18|tab|Recipients
Enail_Recipients_1.gif|110|18|tablit|Recipients
Enail_Recipients_title.gif|299|23|title|E-mail Recipients
Summary_b1.gif|110|18|tab|Summary
Summary_b.gif|110|18|tablit|Summary
Summary.gif|299|23|title|Summary Report
listing_b1.gif|110|18|tab|Listing
listing_b.gif|110|18|tablit|Listing
listing.gif|299|23|title|Listing Report
Alarm_Log_1.gif|110|18|tab|Alarm Log
Alarm_Log.gif|110|18|tablit|Alarm Log
log_title.gif|299|23|title|Alarm Log
System_log.gif|110|18|tab|System Log
System_log_1.gif|110|18|tablit|System Log
System_log_title.gif|299|23|title|System Log
system_1.gif|80|18|tablit|Profiles
system_title.gif|299|23|title|Profiles
Result_1.gif|80|18|tablit|Results
Result_title.gif|299|23|title|Monitor Results
# list buttons and page pictures of the Configure section
edit.gif|27|25|icon|Edit
Delete.gif|27|25|icon|Del
Autosetup.gif|600|23|title|Start-up Options
# the cells of the alert policy matrix: set and not set
hook.gif|70|40|mark|✔
dot.gif|70|40|mark|·
# live result page
t2homebkgrd.gif|8|8|fill|#FFFFFF
acknowledge.gif|40|18|button|ACK
LIST
echo "pictures written to $out"
