# Print script of the booth on Windows, run as `powershell -NoProfile -NonInteractive -Command`
# with Y4_MODE ("list", "status", "resume" or "print"), Y4_QUEUE and Y4_PHOTO in the environment.
# Status and resume mode write and do what print.sh's do (see there for the status lines);
# print mode writes "job ID" after the document went to the queue.
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false
Add-Type -AssemblyName System.Drawing

$candidates = @(Get-CimInstance -ClassName Win32_Printer | Where-Object {
    ($_.Name + ' ' + $_.DriverName) -match '(?i)RX[ -]?1'
})

# The status lines for the printer's flags (Get-Printer's PrinterStatus): reason and severity.
$reasonOf = [ordered]@{
    'PaperOut' = 'media-empty error'; 'PaperJam' = 'media-jam error'
    'PaperProblem' = 'media-needed error'; 'NoToner' = 'marker-supply-empty error'
    'TonerLow' = 'marker-supply-low warning'; 'DoorOpen' = 'door-open error'
    'Offline' = 'offline report'; 'NotAvailable' = 'offline report'
    'OutputBinFull' = 'output-area-full error'; 'UserIntervention' = 'other error'
    'Paused' = 'paused error'
}

function Get-JobState($job) {
    $flags = [string]$job.JobStatus
    if ($flags -match 'Printed|Complete') { return 'completed' }
    if ($flags -match 'Deleting|Deleted') { return 'canceled' }
    if ($flags -match 'Error|Offline|PaperOut|Blocked|UserIntervention') { return 'stopped' }
    if ($flags -match 'Paused') { return 'held' }
    if ($flags -match 'Printing|Spooling') { return 'processing' }
    return 'pending'
}

if ($env:Y4_MODE -ieq 'status') {
    $queue = Get-Printer | Where-Object { $_.Name -ieq $env:Y4_QUEUE } | Select-Object -First 1
    if (-not $queue -or -not $env:Y4_QUEUE) { 'queue missing'; exit 0 }
    $flags = [string]$queue.PrinterStatus
    $state = 'idle'
    if ($flags -match 'Paused') { $state = 'stopped' }
    elseif ($flags -match 'Printing|Processing|Busy') { $state = 'printing' }
    "queue $state accepting"
    foreach ($flag in $reasonOf.Keys) {
        if ($flags -match "\b$flag\b") { "reason $($reasonOf[$flag])" }
    }
    Get-PrintJob -PrinterName $queue.Name | Sort-Object Id | Select-Object -Last 20 |
        ForEach-Object { "job $($_.Id) $(Get-JobState $_)" }
    exit 0
}

if ($env:Y4_MODE -ieq 'resume') {
    $queue = Get-CimInstance -ClassName Win32_Printer |
        Where-Object { $_.Name -ieq $env:Y4_QUEUE } | Select-Object -First 1
    if (-not $queue -or -not $env:Y4_QUEUE) { throw 'RX1 queue unavailable' }
    $result = Invoke-CimMethod -InputObject $queue -MethodName Resume
    # 5: access denied, for users who may not manage printers.
    if ($result.ReturnValue -eq 5) { throw 'Resume forbidden' }
    if ($result.ReturnValue -ne 0) { throw 'Resume failed' }
    exit 0
}

if ($env:Y4_MODE -ieq 'list') {
    ConvertTo-Json -Compress -InputObject @($candidates | ForEach-Object { [string]$_.Name })
    exit 0
}

$printer = $candidates | Where-Object { $_.Name -ieq $env:Y4_QUEUE } | Select-Object -First 1
if (-not $printer -or $printer.WorkOffline) { throw 'RX1 queue unavailable' }

$document = New-Object System.Drawing.Printing.PrintDocument
$picture = $null
try {
    $picture = [System.Drawing.Image]::FromFile($env:Y4_PHOTO)
    $document.PrinterSettings.PrinterName = $printer.Name
    if (-not $document.PrinterSettings.IsValid) { throw 'Invalid printer' }
    $document.PrintController = New-Object System.Drawing.Printing.StandardPrintController
    $document.DocumentName = 'Y4 Ruzuvar'
    $document.PrinterSettings.Copies = 1
    $document.add_PrintPage({
        param($sender, $page)
        $area = $page.Graphics.VisibleClipBounds
        if (($picture.Width -gt $picture.Height) -ne ($area.Width -gt $area.Height)) {
            $picture.RotateFlip([System.Drawing.RotateFlipType]::Rotate90FlipNone)
        }
        $scale = [Math]::Max($area.Width / $picture.Width, $area.Height / $picture.Height)
        $width = $picture.Width * $scale
        $height = $picture.Height * $scale
        $left = $area.X + ($area.Width - $width) / 2
        $top = $area.Y + ($area.Height - $height) / 2
        $page.Graphics.InterpolationMode = [System.Drawing.Drawing2D.InterpolationMode]::HighQualityBicubic
        $page.Graphics.DrawImage($picture, [single]$left, [single]$top, [single]$width, [single]$height)
        $page.HasMorePages = $false
    })
    $document.Print()
} finally {
    if ($picture) { $picture.Dispose() }
    $document.Dispose()
}
# The spooler's number of the job just sent: the newest of the booth's documents on the queue.
$sent = Get-PrintJob -PrinterName $printer.Name -ErrorAction SilentlyContinue |
    Where-Object { $_.DocumentName -eq 'Y4 Ruzuvar' } | Sort-Object Id | Select-Object -Last 1
if ($sent) { "job $($sent.Id)" }
