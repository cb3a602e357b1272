// The Alert section's page scripts.

// The policy matrix: shows the profile chosen in its select.
function radiosubmit() {
  var select = document.powersearch.SVRFNBR;
  window.location = "alertConfig.asp?TOP4=YES&SVRFNBR=" +
      encodeURIComponent(select.options[select.selectedIndex].value);
  return true;
}

// Whether a text is empty or only blanks.
function Blank(text) {
  return text.replace(/^\s+|\s+$/g, "") == "";
}

// Asks before a delete link is followed: the recipient list's links, and the target
// lists' (WarnMessage("this Alert")).
function WarnMessage(what) {
  return confirm("Do you really want to delete " + what + "?");
}

function warn() {
  return WarnMessage("this recipient");
}

// The target form (program, URL, client or manager): a target before it is posted.
function IsBlank() {
  var field = document.programform.Formfileloation;
  if (Blank(field.value) || field.value == "http://") {
    var label = field.parentNode.parentNode.cells[0];
    alert("Please enter the " + label.innerText.replace(/^\s+|\s+$/g, "") + ".");
    field.focus();
    return false;
  }
  return true;
}

// The Cancel button of a target form: back to the list of the cell it came from (the
// method by the form's page).
function Backbtnsubmit(profile, name, status, type) {
  var pages = { "editprogramalert.asp": "program", "edithttpalert.asp": "HTTP",
                "editntmessagealert.asp": "NTMESSAGE", "editsnmptrapalert.asp": "SNMPTRAP" };
  var file = window.location.pathname.replace(/^.*\//, "").toLowerCase();
  window.location = "alert.asp?TOP4=YES&SVREFNBR=" + encodeURIComponent(profile) +
      "&name=" + encodeURIComponent(name) + "&page=" + (pages[file] || "") +
      "&radionname=" + encodeURIComponent(status) + "&UrlType=" + encodeURIComponent(type);
  return false;
}

// The recipient form: a name, and an e-mail address of the form name@host when one is
// given.
function isValidEmail() {
  var form = document.editEmailUsr;
  if (Blank(form.ARNAME.value)) {
    alert("Please enter the recipient's name.");
    form.ARNAME.focus();
    return false;
  }
  if (form.ARNAME.value.indexOf(",") >= 0) {
    alert("A recipient name cannot hold a comma.");
    form.ARNAME.focus();
    return false;
  }
  var email = form.AREMAIL.value.replace(/^\s+|\s+$/g, "");
  if (email != "" && !/^[^@\s]+@[^@\s]+$/.test(email)) {
    alert("Please enter a valid e-mail address.");
    form.AREMAIL.focus();
    return false;
  }
  return true;
}

// Moves the chosen names between the unassigned list and an assigned list: the button
// "<<" moves them out of `assigned`, any other button into it. The separator (empty
// value) stays where it is, last in each list.
function gfnSelSwitch(button, unassigned, assigned) {
  var back = button.value.indexOf("<<") >= 0;
  var from = back ? assigned : unassigned;
  var to = back ? unassigned : assigned;
  for (var i = 0; i < from.options.length; ) {
    var option = from.options[i];
    if (option.selected && option.value != "") {
      from.remove(i);
      option.selected = false;
      to.add(option, to.options[to.options.length - 1]);
    } else {
      i++;
    }
  }
}

// Before the e-mail or ICQ page is posted: every name of the assigned lists chosen, the
// separators not, so that each list arrives as its names.
function SelectAssigned(form) {
  var lists = ["TOList", "CCList", "BCCList"];
  for (var l = 0; l < lists.length; l++) {
    var list = form[lists[l]];
    if (!list) continue;
    for (var i = 0; i < list.options.length; i++)
      list.options[i].selected = list.options[i].value != "";
  }
  return true;
}
