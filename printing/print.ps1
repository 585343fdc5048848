# Print script of the booth on Windows, run as `powershell -NoProfile -NonInteractive -Command`
# with Y4_MODE ("list" or "print"), Y4_QUEUE and Y4_PHOTO in the environment.
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false
Add-Type -AssemblyName System.Drawing

$candidates = @(Get-CimInstance -ClassName Win32_Printer | Where-Object {
    ($_.Name + ' ' + $_.DriverName) -match '(?i)RX[ -]?1'
})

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
