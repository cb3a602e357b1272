// The Alert section's page scripts.

// The policy matrix: shows the profile chosen in its select.
function radiosubmit() {
  var select = document.powersearch.SVRFNBR;
  window.location = "alertConfig.asp?TOP4=YES&SVRFNBR=" +
      encodeURIComponent(select.options[select.selectedIndex].value);
  return true;
}

// Whether a text is empty or only blanks.
function IsBlank(text) {
  return text.replace(/^\s+|\s+$/g, "") == "";
}

// Asks before a delete link is followed.
function warn() {
  return confirm("Do you really want to delete this recipient?");
}

// The recipient form: a name, and an e-mail address of the form name@host when one is
// given.
function isValidEmail() {
  var form = document.editEmailUsr;
  if (IsBlank(form.ARNAME.value)) {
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
